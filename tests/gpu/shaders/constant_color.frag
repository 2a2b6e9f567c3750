#version 450
layout(constant_id = 0) const float red = 0.0;
layout(constant_id = 1) const float green = 0.0;
layout(constant_id = 2) const float blue = 0.0;
layout(constant_id = 3) const float alpha = 1.0;
layout(location = 0) out vec4 out_color;
void main() { out_color = vec4(red, green, blue, alpha); }
