#include "Commands.h"

#include <iostream>
#include <string>
#include <vector>
#ifdef _WIN32
#include "SystemFiles.h"

#include <windows.h> // first: the other system headers need it

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#endif

namespace {

/// The arguments as UTF-8 and the output streams writing their bytes unchanged, so the tool takes any
/// file name and prints the same bytes on every system. Windows hands main its arguments in the ANSI
/// code page (a character outside it arrives as '?') and turns each "\n" of a text-mode stream into
/// "\r\n": there the arguments are read anew from the wide command line and the streams set to binary.
std::vector<std::string> PrepareConsole(int argc, char** argv) {
#ifdef _WIN32
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    int count = 0;
    if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        std::vector<std::string> arguments;
        for (int i = 0; i < count; ++i) arguments.push_back(sparkloom::Utf8FromNative(wide[i]));
        ::LocalFree(wide);
        return arguments;
    }
#endif
    return {argv, argv + argc};
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments = PrepareConsole(argc, argv);
    std::vector<char*> pointers;
    for (auto& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return sparkloom::cli::Run(static_cast<int>(arguments.size()), pointers.data(), {std::cout, std::cerr});
}
