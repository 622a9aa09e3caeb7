// A QTranslator that answers from the process-wide string table of the
// resource manager (ResourceManagerLinux.h).
#pragma once

#include <QString>
#include <QTranslator>

class QStringsTranslator : public QTranslator {
public:
    QStringsTranslator() = default;
    ~QStringsTranslator() override;

    // Loads "<folder>[Languages/]<code>/<stringsName>.strings" into the
    // resource manager; the last two arguments are not used.
    bool load(const QString& code, const QString& stringsName, const QString& folder, const QString& unused1,
              const QString& unused2);

    // The translation of the source text; the source text itself when the
    // table has none. Context, disambiguation and count play no part.
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    // Always false, so Qt asks this translator for every text.
    bool isEmpty() const override;
};
