// Lumbrix: starts a Java application as its configuration describes.
#include "lumbrix/launcher.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    try {
        return lumbrix::runLauncher(std::vector<std::string>(argv, argv + argc));
    } catch (const std::exception& error) {
        std::cerr << "lumbrix: " << error.what() << std::endl;
        return 1;
    }
}
