// Runs fuzz targets over their saved inputs without libFuzzer, so the normal test suite replays
// every corpus and every input that once crashed.
//   vostrelo-fuzz-replay TARGET FOLDER...
//   vostrelo-fuzz-replay --list
#include "FuzzTarget.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <map>
#include <string>

namespace {

// A function-local static, so it already exists when another file's static initializer calls
// Fuzz::add, whatever order the files initialize in.
std::map<std::string, Fuzz::Entry>& table()
{
    static std::map<std::string, Fuzz::Entry> entries;
    return entries;
}

} // namespace

bool Fuzz::add(const char* name, Entry entry)
{
    // A duplicate name keeps the first entry and returns false.
    return table().emplace(name, entry).second;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--list") {
        // std::map keeps names sorted, so the list comes out in alphabetical order.
        for (const auto& [name, entry] : table())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TARGET FOLDER... | --list\n", argv[0]);
        return 2;
    }
    const auto found = table().find(argv[1]);
    if (found == table().end()) {
        std::fprintf(stderr, "no fuzz target named %s\n", argv[1]);
        return 2;
    }
    int replayed = 0;
    for (int i = 2; i < argc; ++i) {
        const QDir folder(QString::fromLocal8Bit(argv[i]));
        // A missing folder is skipped. If no folder yields any input, the run still fails below.
        if (!folder.exists())
            continue;
        // Files go in name order, so each replay runs the inputs in the same sequence. Subfolders
        // are ignored.
        for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
                return 1;
            }
            const QByteArray input = file.readAll();
            // The name goes out before the target runs, so after an abort the last line names the
            // input that broke it.
            std::fprintf(stderr, "%s\n", qPrintable(file.fileName()));
            // The target's return value is ignored; a broken promise ends the process through
            // Fuzz::fail instead.
            found->second(reinterpret_cast<const uint8_t*>(input.constData()),
                          static_cast<size_t>(input.size()));
            ++replayed;
        }
    }
    if (replayed == 0) {
        std::fprintf(stderr, "no inputs for %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %d inputs replayed\n", argv[1], replayed);
    return 0;
}
