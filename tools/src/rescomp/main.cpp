// rescomp SCRIPT -o MODULE [--depfile FILE] [--cpp FILE --header H --namespace NS --function F]
// Compiles a resource script into a module file; optionally also writes the module as a C++
// byte array (for embedding) and a make-style dependency file.
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "rescomp/rc_compiler.h"

namespace {

// Writes to a sibling ".tmp" file and renames it over `path`, so a write that fails partway leaves
// an earlier output untouched.
bool WriteFile(const std::string& path, const void* data, size_t size) {
    const std::string tmp = path + ".tmp";
    {
        // The inner scope closes the stream before the rename, which Windows can refuse while the
        // file is open.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        // A failed open is caught here too, since writing to a failed stream fails.
        if (!out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size)) || !out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

std::string EscapeDep(const std::string& p) {
    std::string s;
    for (char c : p) {
        if (c == ' ' || c == '#') s.push_back('\\');
        if (c == '$') s.push_back('$');
        s.push_back(c);
    }
    return s;
}

}  // namespace

// Exits with 2 for a bad command line, 1 when compiling or writing fails.
int main(int argc, char** argv) {
    std::string script;
    std::map<std::string, std::string> opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("-", 0) == 0) {
            if (i + 1 >= argc) {
                std::cerr << "rescomp: " << a << " needs a value\n";
                return 2;
            }
            // Takes the next argument as the value even if it starts with "-"; a repeated option
            // keeps its last value.
            opt[a] = argv[++i];
        } else {
            script = a;
        }
    }
    if (script.empty() || !opt.count("-o")) {
        std::cerr << "usage: rescomp SCRIPT -o MODULE [--depfile FILE] [--cpp FILE --header H --namespace NS "
                     "--function F]\n";
        return 2;
    }
    try {
        const auto out = rescomp::CompileRcFile(script);
        if (!WriteFile(opt["-o"], out.module.data(), out.module.size())) {
            std::cerr << "rescomp: cannot write " << opt["-o"] << "\n";
            return 1;
        }
        if (opt.count("--cpp")) {
            const auto src = rescomp::BytesToCppSource(out.module, opt["--header"], opt["--namespace"], opt["--function"]);
            if (!WriteFile(opt["--cpp"], src.data(), src.size())) {
                std::cerr << "rescomp: cannot write " << opt["--cpp"] << "\n";
                return 1;
            }
        }
        if (opt.count("--depfile")) {
            std::string dep = EscapeDep(opt["-o"]) + ":";
            // `inputs` holds the script first, then its #include files, then the data files its
            // statements name, so a change to any of them triggers a rebuild.
            for (const auto& p : out.inputs) dep += " " + EscapeDep(p.string());
            dep += "\n";
            if (!WriteFile(opt["--depfile"], dep.data(), dep.size())) return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "rescomp: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
