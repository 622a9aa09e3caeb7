// A stand-in for the outside programs Casefile starts: the driver package's
// log archiver "ArchiveLogs", camera viewer "TavoView" and mail script
// "ornexmail.pl", and a browser. Copied under one of those names it records
// how it was started, then acts by its name:
//
//   ArchiveLogs    runs "zip -j -q <archive> <files...>" (a real archive)
//                  and exits with zip's status
//   TavoView       writes a small PNG file at its second argument
//   ornexmail.pl   reads its standard input to the end
//   any other      records only
//
// Environment (the argument vector stays exactly what the starter gave):
//   CASEFILE_STANDIN_RECORD=dir  write dir/<name>.<pid>.argv (each argument
//                                followed by a 0 byte) and, for the mail
//                                script, dir/<name>.<pid>.stdin; the files are
//                                written under a temporary name and renamed
//   CASEFILE_STANDIN_FAIL=name   the stand-in of that name says on standard
//                                error that it has no method for its first
//                                argument and exits with 3
//   CASEFILE_STANDIN_HANG=name   the stand-in of that name writes its record
//                                (before it acts) and then never ends
//   CASEFILE_STANDIN_HANG_STUBBORN=1  ...and ignores SIGTERM as well
//   CASEFILE_STANDIN_SLOW=name   the stand-in of that name waits
//                                CASEFILE_STANDIN_SLOW_MS milliseconds
//                                (default 1000) before it acts
#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Env(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

void WriteRecord(const std::string& path, const std::string& data) {
    const std::string temporary = path + ".part";
    FILE* file = fopen(temporary.c_str(), "wb");
    if (!file) return;
    fwrite(data.data(), 1, data.size(), file);
    fclose(file);
    rename(temporary.c_str(), path.c_str());
}

// Each argument followed by a 0 byte.
std::string ArgumentRecord(int argc, char** argv) {
    std::string arguments;
    for (int i = 0; i < argc; ++i) arguments.append(argv[i], strlen(argv[i]) + 1);
    return arguments;
}

int RunZip(int argc, char** argv) {
    if (argc < 2) return 2;
    std::vector<char*> args = {const_cast<char*>("zip"), const_cast<char*>("-j"), const_cast<char*>("-q")};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        execvp("zip", args.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* slash = strrchr(argv[0], '/');
    const std::string name = slash ? slash + 1 : argv[0];
    const std::string dir = Env("CASEFILE_STANDIN_RECORD");
    const std::string base = dir + "/" + name + "." + std::to_string(getpid());

    if (Env("CASEFILE_STANDIN_HANG") == name) {
        if (Env("CASEFILE_STANDIN_HANG_STUBBORN") == "1") signal(SIGTERM, SIG_IGN);
        if (!dir.empty()) WriteRecord(base + ".argv", ArgumentRecord(argc, argv));
        for (;;) pause();
    }

    if (Env("CASEFILE_STANDIN_SLOW") == name) {
        const std::string ms = Env("CASEFILE_STANDIN_SLOW_MS");
        const long delay = ms.empty() ? 1000 : std::strtol(ms.c_str(), nullptr, 10);
        timespec wait{delay / 1000, (delay % 1000) * 1000000L};
        while (nanosleep(&wait, &wait) != 0) {
        }
    }

    std::string input;
    if (name == "ornexmail.pl") {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, stdin)) > 0) input.append(buffer, got);
    }

    int result = 0;
    if (name == "ArchiveLogs") {
        result = RunZip(argc, argv);
    } else if (name == "TavoView" && argc > 2) {
        static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        if (FILE* file = fopen(argv[2], "wb")) {
            fwrite(kPng, 1, sizeof kPng, file);
            fclose(file);
        }
    }
    if (Env("CASEFILE_STANDIN_FAIL") == name) {
        // As xdg-open says it when no handler is set up for the file.
        std::fprintf(stderr, "%s: no method available for opening '%s'\n", name.c_str(), argc > 1 ? argv[1] : "");
        result = 3;
    }

    if (!dir.empty()) {
        if (name == "ornexmail.pl") WriteRecord(base + ".stdin", input);
        // The argument record last: a test that sees it knows the run is done.
        WriteRecord(base + ".argv", ArgumentRecord(argc, argv));
    }
    return result;
}
