include_guard(GLOBAL)

# quorvel_shaders(<target> <source>...)
# Compiles GLSL 4.50 shader files (.vert, .frag, .comp) to SPIR-V at build time and embeds each
# as a header "shaders/<name>_<stage>.h" holding `const uint32_t <name>_<stage>_spv[]`, on the
# include path of <target>. A shader that does not compile fails the build; files it takes in
# with #include (GL_GOOGLE_include_directive) are tracked as its dependencies.
find_program(QUORVEL_GLSLANG glslangValidator REQUIRED)

function(quorvel_shaders target)
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
    set(headers)
    foreach(source ${ARGN})
        get_filename_component(path ${source} ABSOLUTE)
        get_filename_component(name ${source} NAME_WE)
        get_filename_component(ext ${source} LAST_EXT)
        string(SUBSTRING ${ext} 1 -1 stage)
        set(symbol ${name}_${stage})
        set(header ${out_dir}/shaders/${symbol}.h)
        set(depfile ${out_dir}/shaders/${symbol}.d)
        add_custom_command(
            OUTPUT ${header}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}/shaders
            COMMAND ${QUORVEL_GLSLANG} -V --quiet --target-env vulkan1.2 --vn ${symbol}_spv
                    --depfile ${depfile} -o ${header} ${path}
            DEPENDS ${path}
            DEPFILE ${depfile}
            COMMENT "Compiling shader ${source}"
            VERBATIM)
        list(APPEND headers ${header})
    endforeach()
    target_sources(${target} PRIVATE ${headers})
    target_include_directories(${target} PRIVATE ${out_dir})
endfunction()
