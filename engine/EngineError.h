#pragma once

#include <QString>

#include <exception>
#include <string>

namespace qv {

// A failure of an engine command, carrying the message the user is shown.
class EngineError : public std::exception {
public:
    explicit EngineError(QString message)
        : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

} // namespace qv
