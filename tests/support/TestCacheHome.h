#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

// What the tests' runs remember (the breach lists whose order was checked)
// goes to a cache folder of their own, never the user's; the commands they
// start inherit it.
class TestCacheHome : public ::testing::Environment {
public:
    void SetUp() override { qputenv("XDG_CACHE_HOME", QFile::encodeName(folder_.path())); }

private:
    QTemporaryDir folder_;
};
