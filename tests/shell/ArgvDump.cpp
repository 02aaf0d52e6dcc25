// Started by the shell tests: writes the arguments it received, as ParamStr reads them, and
// its working directory to the file named by VOCELLO_ARGV_DUMP. Each entry is its byte count,
// a colon, the bytes and a newline; the file appears whole (written aside, then renamed).
// It reads them as a started client does: through the application object, then once more.
#include "ui/Application.h"
#include "ui/Text.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1); // no window is shown
    TApplication app(argc, argv);
    SetCommandLine(argc, argv);
    const char* out = std::getenv("VOCELLO_ARGV_DUMP");
    if (!out)
        return 2;
    char cwd[4096] = {};
    if (!getcwd(cwd, sizeof cwd))
        return 3;
    std::string body = std::to_string(std::string(cwd).size()) + ":" + cwd + "\n";
    for (int i = 1; i <= ParamCount(); ++i)
        body += std::to_string(ParamStr(i).size()) + ":" + ParamStr(i) + "\n";
    const std::string temp = std::string(out) + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return 4;
    std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
    return std::rename(temp.c_str(), out) == 0 ? 0 : 5;
}
