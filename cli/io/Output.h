#pragma once

// Where a command's output goes: standard output or a file named by
// --output, and the form of a list written back. Messages go to standard
// error.

#include "engine/storage/ListFile.h"
#include "engine/storage/ListFileWriter.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

namespace qv {
class SafeFileWriter;
}

namespace qv::cli {

// The reader of standard output went away: the tool ends quietly, status 0.
struct ReaderGone {};

// Writes all of bytes to standard output; EPIPE throws ReaderGone, other
// failures "Cannot write to standard output. %s".
void writeStandardOutput(const void* bytes, std::size_t size);
void printOut(const QString& text);
// "quorvane-cli: message" on standard error.
void printError(const QString& message);

// --output and --saved-list.
struct ListOutput {
    std::optional<QString> path; // none or "-": standard output
    bool savedList = false;
};

// Where a command writes: a file named by --output, replaced only when
// complete, or standard output ("-" or none).
class Output {
public:
    explicit Output(const ListOutput& output);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool toFile() const { return file_ != nullptr; }
    ListFileWriter::Sink sink();
    void commit();

private:
    std::unique_ptr<SafeFileWriter> file_;
};

// The form of a list a command read and writes back, the same for a file and
// standard output. With --saved-list, as the window saves: CR LF, in the
// encoding chooser settles on. Else LF, in the input's marked encoding when it
// had a mark, else UTF-8 without one; UTF-16 LE with its mark for a text with a
// lone surrogate that UTF-8 cannot hold.
ListFormat outputFormat(const ListOutput& output, const SaveEncodingChooser& chooser,
                        TextEncoding marked = TextEncoding::None);

} // namespace qv::cli
