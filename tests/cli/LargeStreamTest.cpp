// Megabytes through the streaming commands over pipes, as a shell pipeline
// feeds them: the tool writes while it reads, and so must the runner.
#include "tests/support/CliRunner.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>

TEST(CliLargeStream, EncryptAndDecryptStreamMegabytesBothWays)
{
    QTemporaryDir dir;
    const std::string pass = dir.filePath(QStringLiteral("pass.txt")).toStdString();
    std::ofstream(pass) << "pw\n";
    std::string plain;
    for (int k = 0; k < 250000; ++k) // 6 MB, far beyond any pipe's buffer
        plain += "line " + std::to_string(k * 7919L % 1000003) + " of the list\n";

    const CliResult encrypted = RunCli({"encrypt", "-p", pass}, plain);
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    EXPECT_GT(encrypted.out.size(), plain.size());
    const CliResult decrypted = RunCli({"decrypt", "-p", pass}, encrypted.out);
    ASSERT_EQ(decrypted.status, 0) << decrypted.err;
    // Not EXPECT_EQ: a diff of megabytes would take minutes to print.
    EXPECT_TRUE(decrypted.out == plain) << decrypted.out.size() << " bytes back of " << plain.size();
}
