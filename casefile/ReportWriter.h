// CReportWriter: writes the system summary log, the HTML report of Casefile.
// The file is the concatenation of a header, one table per section and a
// footer, each piece written as UTF-8 with no line break between them. The
// writer puts cell and caption texts in unchanged (callers may pass markup):
// escaping text that comes from outside is the caller's duty.
#pragma once

#include "CAtlString.h"
#include "ornexfileutils.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

// One row of a report section: its cells, left to right, and a status that
// picks the row's colour (1 white, 2 green, 3 and 4 red, others alternate
// white and light grey).
struct CReportEntry {
    std::vector<CAtlString> cells;
    int status = 0;
};

class CReportWriter {
public:
    enum FileMode { FILE_MODE_READ = 0, FILE_MODE_WRITE = 1, FILE_MODE_APPEND = 2 };

    explicit CReportWriter(const COrnexFilePath& path);
    CReportWriter(const CReportWriter&) = delete;
    CReportWriter& operator=(const CReportWriter&) = delete;
    virtual ~CReportWriter();

    // The header: the title element, the heading in red and the date line.
    // An empty title or heading is written as "&nbsp;".
    virtual bool WriteHeader(const CAtlString& title, const CAtlString& heading);
    virtual bool WriteFooter();
    virtual bool WriteSection(const std::vector<CReportEntry>& rows, const CAtlString& caption);
    // Opens the path (its UTF-8 form) in the mode; closes any open file first.
    // A symbolic link at the path and anything but a regular file are refused,
    // so the report can never be written through a planted link. Any other
    // mode value returns false without opening.
    virtual bool Open(int mode);
    // Closes the file when open; false when closing it failed (the last
    // buffered bytes may not have reached the disk).
    virtual bool Close();
    virtual bool IsFileOpen() const;
    // Whether the last 100 bytes of the file hold "</html>" (any case).
    virtual bool IsFileFinished();
    virtual COrnexFilePath FilePath() const;
    virtual void SetFilePath(const COrnexFilePath& path);
    // Appends the text's UTF-8 form at the end of the file; true when every
    // byte was written.
    virtual bool WriteLine(const CAtlString& text);
    // The errno of the first failure since the last Open (the open itself,
    // a write, a flush or the close); 0 when every step succeeded. Pieces a
    // section goes on after (a row start, a cell) count as well, so a file
    // with this set is not whole.
    int Error() const { return m_iError; }

private:
    bool WriteUtf8(const std::string& bytes);
    void NoteError(int error);

    FILE* m_pFile = nullptr;
    int m_iError = 0;
    COrnexFilePath m_filePath;
};
