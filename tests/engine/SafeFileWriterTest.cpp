#include "engine/SafeFileWriter.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/ForkedFunction.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;

namespace {

void writeRaw(const QString& path, const QByteArray& data)
{
    std::ofstream(path.toStdString(), std::ios::binary).write(data.constData(), data.size());
}

QByteArray readRaw(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void save(const QString& path, QByteArrayView data)
{
    SafeFileWriter writer(path);
    writer.write(data);
    writer.commit();
}

struct stat statOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

class SafeFileWriterTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(SafeFileWriterTest, OpenDescriptorsAreWrittenThroughNotReplaced)
{
    // "--output /dev/stdout >> log": the shell's file is appended to, never
    // renamed over.
    const QString log = path("log");
    writeRaw(log, "kept\n");
    const int fd = open(QFile::encodeName(log).constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const ino_t inode = statOf(log).st_ino;
    for (const QString& name : {QString("/dev/fd/%1").arg(fd), QString("/proc/self/fd/%1").arg(fd),
                                QString("/proc/%1/fd/%2").arg(getpid()).arg(fd)})
        save(name, "line\n");
    close(fd);
    EXPECT_EQ(readRaw(log), "kept\nline\nline\nline\n");
    EXPECT_EQ(statOf(log).st_ino, inode);
    EXPECT_EQ(entries(), QStringList{"log"});
    EXPECT_EQ(errorOf([] { save("/dev/fd/987", "x"); }), "Cannot create file \"/dev/fd/987\". Bad file descriptor");
}

TEST_F(SafeFileWriterTest, StandardOutputByNameIsTheProcessOwn)
{
    const QString log = path("out");
    writeRaw(log, "before\n");
    const test::ForkedResult child = test::runForked([&] {
        const int fd = open(QFile::encodeName(log).constData(), O_WRONLY | O_APPEND);
        dup2(fd, 1);
        save("/dev/stdout", "after\n");
        return std::string();
    });
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(readRaw(log), "before\nafter\n");
    EXPECT_EQ(entries(), QStringList{"out"});
}

TEST_F(SafeFileWriterTest, HardLinksStayJoined)
{
    const QString a = path("a.txt"), b = path("b.txt");
    writeRaw(a, "a much longer old text");
    ASSERT_EQ(link(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()), 0);
    save(a, "new");
    EXPECT_EQ(readRaw(b), "new");
    EXPECT_EQ(statOf(a).st_ino, statOf(b).st_ino);
    EXPECT_EQ(statOf(a).st_nlink, 2u);
    EXPECT_EQ(entries(), (QStringList{"a.txt", "b.txt"}));
}

TEST_F(SafeFileWriterTest, DanglingLinkGetsItsTargetCreated)
{
    const QString link = path("link.txt");
    ASSERT_EQ(symlink("sub/target.txt", QFile::encodeName(link).constData()), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    save(link, "through the link");
    EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
    EXPECT_EQ(readRaw(path("sub/target.txt")), "through the link");
    EXPECT_EQ(QDir(path("sub")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"target.txt"});
}

TEST_F(SafeFileWriterTest, LongestLegalNamesSave)
{
    for (int length : {248, 255}) {
        const QString name = QString(length - 4, 'n') + ".txt";
        save(path(name), "x");
        EXPECT_EQ(readRaw(path(name)), "x");
    }
    EXPECT_EQ(entries().size(), 2);
}

TEST_F(SafeFileWriterTest, ReplacedFileKeepsItsOwnerAndGroup)
{
    // Root saving over another user's file must not take it over.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const QString theirs = path("theirs.txt");
    writeRaw(theirs, "old");
    ASSERT_EQ(chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    ASSERT_EQ(chmod(QFile::encodeName(theirs).constData(), 0640), 0);
    save(theirs, "new");
    const struct stat st = statOf(theirs);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readRaw(theirs), "new");
}

TEST_F(SafeFileWriterTest, FifoWithoutReaderFailsAtOnce)
{
    const QString fifo = path("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(errorOf([&] { save(fifo, "x"); }),
              "Cannot create file \"" + fifo.toStdString() + "\". No such device or address");
}

TEST_F(SafeFileWriterTest, InterruptedSaveLeavesNoTemporaryFile)
{
    // The temporary file holds plaintext: only SIGKILL may leave it behind.
    struct Case {
        const char* name;
        int signal; // 0: exit() while the writer is open
    };
    const Case cases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"exit", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path("list.txt");
        writeRaw(target, "old");
        const test::ForkedResult child = test::runForked([&] {
            SafeFileWriter writer(target);
            writer.write("secret passwords");
            if (c.signal)
                std::raise(c.signal);
            std::exit(7);
            return std::string();
        });
        EXPECT_EQ(child.signal, c.signal);
        EXPECT_EQ(child.exitCode, c.signal ? -1 : 7);
        EXPECT_EQ(entries(), QStringList{"list.txt"});
        EXPECT_EQ(readRaw(target), "old");
    }
}

TEST_F(SafeFileWriterTest, EarlierSignalHandlersStillRun)
{
    static volatile sig_atomic_t handled = 0;
    const QString target = path("list.txt");
    const test::ForkedResult child = test::runForked([&] {
        std::signal(SIGTERM, [](int) { handled = 1; });
        SafeFileWriter writer(target);
        writer.write("secret");
        std::raise(SIGTERM);
        return std::string(handled ? "handled" : "not handled");
    });
    EXPECT_EQ(child.output, "handled");
    EXPECT_EQ(entries(), QStringList{});
}
