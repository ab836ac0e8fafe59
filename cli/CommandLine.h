#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qv::cli {

enum ExitStatus { kSuccess = 0, kFailure = 1, kUsage = 2 };

// quorvane-cli: types, generate, encrypt and decrypt on the engine.
class CommandLine {
public:
    CommandLine(int argc, char** argv);
    int run();

private:
    struct GenerateOptions {
        int type = 0;
        bool typeGiven = false;
        int length = 4;
        qint64 count = 1;
        bool repeats = false;
        std::optional<QString> custom;
        std::optional<QString> output;
        bool entropy = false;
    };
    struct TransformOptions {
        std::optional<QString> input;
        std::optional<QString> output;
        std::optional<QString> passphraseFile;
    };

    int types();
    int generate();
    int transform(bool encrypt);
    GenerateOptions parseGenerate();
    TransformOptions parseTransform();
    QString optionValue(qsizetype& k);

    QStringList args_;
};

} // namespace qv::cli
