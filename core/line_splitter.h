// Splits a byte stream into text lines as a child process prints them.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>

namespace tarnel {

// Lines end at "\n", "\r" or "\r\n"; a "\r\n" split across two chunks is one terminator.
// Lines are decoded as UTF-8 with malformed bytes replaced by U+FFFD. Splitting the bytes
// before decoding is safe: 0x0A and 0x0D never occur inside a multi-byte UTF-8 sequence.
class LineSplitter {
  public:
    explicit LineSplitter(qsizetype maxLineBytes = 1 << 20) : m_max(maxLineBytes) {}

    template <class F> void feed(QByteArrayView data, F &&onLine)
    {
        const char *p = data.data();
        const char *end = p + data.size();
        if (m_skipLf && p != end) {
            if (*p == '\n')
                ++p;
            m_skipLf = false;
        }
        while (p != end) {
            const char *eol = std::find_if(p, end, [](char c) { return c == '\n' || c == '\r'; });
            m_buf.append(p, eol - p);
            if (eol == end) {
                if (m_buf.size() > m_max) // an endless line must not grow without bound
                    flush(onLine);
                break;
            }
            flush(onLine);
            p = eol + 1;
            if (*eol == '\r') {
                if (p == end) {
                    m_skipLf = true;
                    break;
                }
                if (*p == '\n')
                    ++p;
            }
        }
    }

    // At the end of the stream: an unterminated last line still counts.
    template <class F> void finish(F &&onLine)
    {
        if (!m_buf.isEmpty())
            flush(onLine);
        m_skipLf = false;
    }

  private:
    template <class F> void flush(F &onLine)
    {
        const QString line = QString::fromUtf8(m_buf);
        m_buf.clear();
        onLine(line);
    }

    QByteArray m_buf;
    qsizetype m_max;
    bool m_skipLf = false;
};

} // namespace tarnel
