// A copied list stays on the clipboard through Clear All and the window's
// closing (Qt hands it to a clipboard manager at exit), and leaves no trace
// in the window's memory once another program takes the clipboard. The proof
// is a scan of the process's own memory.

#include "dialogs/DialogPrompts.h"
#include "tests/app/WindowFixture.h"

#include <QClipboard>
#include <QFile>
#include <QMimeData>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Scratch memory of the scan's own, in mappings it skips: what it read (and
// the needle it looks for) must not count as a copy.
class ScanBuffer {
public:
    explicit ScanBuffer(std::size_t size)
        : size_(size),
          data_(static_cast<char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
    {
    }
    ~ScanBuffer() { munmap(data_, size_); }
    ScanBuffer(const ScanBuffer&) = delete;
    ScanBuffer& operator=(const ScanBuffer&) = delete;
    char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool holds(std::uintptr_t address) const
    {
        const auto start = reinterpret_cast<std::uintptr_t>(data_);
        return address >= start && address < start + size_;
    }

private:
    std::size_t size_;
    char* data_;
};

// How many times the readable memory of this process holds needle.
int occurrences(const char* needle, std::size_t length, const ScanBuffer& needleBuffer)
{
    static const ScanBuffer chunk(std::size_t(4) << 20);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> regions = maps.readAll().split('\n');
    const int mem = open("/proc/self/mem", O_RDONLY);
    int found = 0;
    for (const QByteArray& region : regions) {
        const QList<QByteArray> fields = region.simplified().split(' ');
        if (fields.size() < 2 || !fields[1].startsWith('r') || region.contains("[vvar]") ||
            region.contains("[vsyscall]"))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        const std::uintptr_t start = range[0].toULongLong(nullptr, 16), end = range[1].toULongLong(nullptr, 16);
        // A sanitizer's shadow memory: terabytes reserved, none of it ours.
        if (end - start > (std::uintptr_t(1) << 32))
            continue;
        for (std::uintptr_t at = start; at < end;) {
            const std::size_t want = std::min<std::size_t>(chunk.size(), end - at);
            const ssize_t got = pread(mem, chunk.data(), want, off_t(at));
            if (got <= 0)
                break;
            for (const char* p = chunk.data(); p + length <= chunk.data() + got; ++p) {
                p = static_cast<const char*>(memmem(p, std::size_t(chunk.data() + got - p), needle, length));
                if (!p)
                    break;
                // Mappings merge, so the scan's own memory is told by address.
                const std::uintptr_t address = at + std::uintptr_t(p - chunk.data());
                if (!chunk.holds(address) && !needleBuffer.holds(address))
                    ++found;
            }
            // Overlap by the needle's length less one, so no match is cut.
            if (std::size_t(got) < want || at + std::size_t(got) >= end)
                break;
            at += std::size_t(got) - (length - 1);
        }
    }
    close(mem);
    return found;
}

class ClipboardWipeTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        prompts.desktop = &desktop;
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        prompts.desktop = nullptr;
    }

    // Generates 20 passwords and keeps them only masked, so the test itself
    // holds no copy.
    void generateMasked()
    {
        generate(0, 6, QStringLiteral("20"));
        masked.clear();
        for (qsizetype i = 0; i < list().lineCount(); ++i) {
            std::string line;
            for (QChar c : list().line(i))
                line += char(c.unicode() ^ kMask);
            masked.push_back(line);
        }
        ASSERT_EQ(masked.size(), 20u);
    }
    // How many of the passwords memory still holds as the clipboard had them:
    // UTF-8, and UTF-16 followed by LF.
    std::pair<int, int> passwordsInMemory() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const ScanBuffer needle(4096);
        int utf8 = 0, utf16 = 0;
        for (const std::string& line : masked) {
            for (std::size_t k = 0; k < line.size(); ++k)
                needle.data()[k] = char(line[k] ^ kMask);
            utf8 += occurrences(needle.data(), line.size(), needle) > 0;
            // In UTF-16 the list itself holds its lines (without breaks) until
            // Clear All, and so may Qt's drawing of a row: the clipboard's
            // copies are the ones with the LF after the password.
            for (std::size_t k = 0; k <= line.size(); ++k) {
                needle.data()[2 * k] = k < line.size() ? char(line[k] ^ kMask) : '\n';
                needle.data()[2 * k + 1] = 0;
            }
            utf16 += occurrences(needle.data(), 2 * (line.size() + 1), needle) > 0;
        }
        return {utf8, utf16};
    }
    // Compared in place: a copy of the text would count in the scan.
    bool clipboardHoldsTheList() const
    {
        const QString text = QGuiApplication::clipboard()->text();
        qsizetype at = 0;
        for (const std::string& line : masked) {
            for (char c : line)
                if (at >= text.size() || text[at++] != QChar(char16_t(c ^ kMask)))
                    return false;
            if (at >= text.size() || text[at++] != u'\n')
                return false;
        }
        return at == text.size();
    }
    // A paste, as the platform serves one: the text, and its UTF-8 bytes.
    static void paste()
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_FALSE(data->data(QStringLiteral("text/plain")).isEmpty());
        EXPECT_FALSE(data->text().isEmpty());
    }

    static constexpr char kMask = 0x5A;
    qv::DialogPrompts desktop;
    std::vector<std::string> masked;
};

TEST_F(ClipboardWipeTest, TheListStaysCopiedUntilAnotherProgramTakesTheClipboard)
{
    enum class Ending { ClearAll, WindowCloses, TakenThenClearAll };
    const struct {
        const char* name;
        Ending ending;
        bool listStays; // on the clipboard, and so in our memory
    } cases[] = {
        {"Clear All", Ending::ClearAll, true},
        {"the window closes", Ending::WindowCloses, true},
        {"another program takes the clipboard, then Clear All", Ending::TakenThenClearAll, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!window) {
            WindowFixture::SetUp();
            prompts.desktop = &desktop;
        }
        generateMasked();
        press("btn4");
        paste();
        if (c.ending == Ending::TakenThenClearAll)
            QGuiApplication::clipboard()->setText(QStringLiteral("theirs"));
        if (c.ending == Ending::WindowCloses)
            window.reset();
        else
            press("btn8");
        if (c.listStays)
            EXPECT_TRUE(clipboardHoldsTheList());
        else
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("theirs"));
        const int held = c.listStays ? 20 : 0;
        EXPECT_EQ(passwordsInMemory(), std::make_pair(held, held));
    }
}

} // namespace
