/*
 * Hands the process over to runVelvik, whose result becomes the exit code.
 */
#include "app/VelvikApplication.h"

int main(int argc, char** argv) {
    return velvik::runVelvik(argc, argv);
}
