/*
 * Passes the arguments after the program name on to RunLauncher.
 */
#include <string>
#include <vector>

#include "launcher/launcher.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return launcher::RunLauncher(args, launcher::MainProgramPath());
}
