// framesnare: takes workspace and window images from KWin on behalf of
// glimmora. The capture modes are added with the capture backend.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("framesnare " GLIMMORA_VERSION);
        return 0;
    }
    std::fputs("usage: framesnare --capture-v1 <target> | --blackbox-v1 ...\n", stderr);
    return 2;
}
