#pragma once

#include <QStringView>

namespace qv {

// Text into lines at CR LF, CR or LF, fed in pieces: a CR that ends one
// piece and an LF that starts the next are one break. The one place text
// becomes lines, for list files and for a list set from text alike.
class LineSplitter {
public:
    // part(QStringView text, bool lineEnds) for each piece of a line, in
    // order; a line split across feeds comes in several parts, the last with
    // lineEnds. A part without lineEnds is never empty.
    template <class Part>
    void feed(const char16_t* in, qsizetype length, Part&& part)
    {
        qsizetype k = 0;
        if (pendingCR_ && length > 0) {
            pendingCR_ = false;
            k = in[0] == u'\n' ? 1 : 0;
        }
        while (k < length) {
            qsizetype j = k;
            while (j < length && in[j] != u'\r' && in[j] != u'\n')
                ++j;
            if (j > k)
                endsWithBreak_ = false;
            if (j == length) {
                if (j > k)
                    part(QStringView(in + k, j - k), false);
                break;
            }
            part(QStringView(in + k, j - k), true);
            endsWithBreak_ = true;
            if (in[j] == u'\r') {
                if (j + 1 == length)
                    pendingCR_ = true;
                else if (in[j + 1] == u'\n')
                    ++j;
            }
            k = j + 1;
        }
    }

    // Whether the text fed so far ends with a line break.
    bool endsWithBreak() const { return endsWithBreak_; }

private:
    bool pendingCR_ = false;
    bool endsWithBreak_ = false;
};

} // namespace qv
