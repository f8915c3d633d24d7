#include "Commands.h"

#include <iostream>

int main(int argc, char** argv) { return sparkloom::cli::Run(argc, argv, {std::cout, std::cerr}); }
