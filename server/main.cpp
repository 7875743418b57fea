/*
 * Hands the command line to runMain, whose result becomes the exit status.
 */
#include "Service.h"

int main(int argc, char** argv) {
    return tarn::server::runMain(argc, argv);
}
