// Lumbrix: starts a Java application as its configuration describes.
#include "lumbrix/launcher.h"

#include <exception>
#include "lumbrix/std_streams.h"

int main(int argc, char** argv) {
    try {
        return lumbrix::runLauncher(std::vector<std::string>(argv, argv + argc));
    } catch (const std::exception& error) {
        lumbrix::stdErr() << "lumbrix: " << error.what() << lumbrix::endLine;
        return 1;
    }
}
