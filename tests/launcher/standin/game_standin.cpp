// Stands in for quorvel-game in the launcher's tests: writes how many arguments it was given
// to a marker file beside itself ("<its path>.started"), then exits.

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string marker = std::string{argv[0]} + ".started";
    std::FILE* file = std::fopen(marker.c_str(), "w");
    if (!file) return 1;
    std::fprintf(file, "started with %d arguments\n", argc - 1);
    return std::fclose(file) == 0 ? 0 : 1;
}
