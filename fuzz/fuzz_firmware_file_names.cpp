// Fuzzes the reader of the firmware file names of the notification
// program's update check (CNotificationFirmware::GetFWVerFromFileName): the
// names come from the drivers' firmware folder, which the program does not
// write. The input (as UTF-8, ill-formed sequences replaced) is the name;
// it is read for both sectors, for the product id the name itself carries
// (when it has one) and for another one.
//
// Oracles: no crash or sanitizer report; the reader agrees with a plain
// reading of the format "<hex id>-<V1>.<V2>.<V3>.<V4>-<kind>[-...]": fields
// without '-' or '.', a version strict decimal within int or exactly "-1",
// the kind starting with "app" (sector 2) or "boot" (sector 0) in any case;
// on a match every version it answers is what that reading gives, and none
// is below -1; a name never matches another product id, nor both sectors.
#include <climits>
#include <cstddef>
#include <cstdint>

#include <QString>

#include "FuzzEnv.h"
#include "NotificationFirmware.h"

namespace {

const size_t kMaxInput = 4096;

struct Reading {
    bool ok = false;
    int product = 0;
    int sector = -1;
    int v[4] = {0, 0, 0, 0};
};

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool IsHexDigit(QChar c) {
    return IsDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// A run of characters other than '-' and '.' from `at`; empty when none.
QString Field(const QString& name, int& at) {
    const int start = at;
    while (at < name.size() && name[at] != QLatin1Char('-') && name[at] != QLatin1Char('.')) ++at;
    return name.mid(start, at - start);
}

bool Expect(const QString& name, int& at, char c) {
    if (at >= name.size() || name[at] != QLatin1Char(c)) return false;
    ++at;
    return true;
}

// Digit by digit, without Qt's number parsing.
bool Version(const QString& text, int& value) {
    if (text == QLatin1String("-1")) {
        value = -1;
        return true;
    }
    if (text.isEmpty()) return false;
    long long number = 0;
    for (QChar c : text) {
        if (!IsDigit(c)) return false;
        number = number * 10 + (c.unicode() - '0');
        if (number > INT_MAX) return false;
    }
    value = static_cast<int>(number);
    return true;
}

Reading Reference(const QString& name) {
    Reading r;
    int at = 0;
    const QString product = Field(name, at);
    if (product.isEmpty() || !Expect(name, at, '-')) return r;
    long long id = 0;
    for (QChar c : product) {
        if (!IsHexDigit(c)) return r;
        id = id * 16 + QString(c).toInt(nullptr, 16);
        if (id > INT_MAX) return r;
    }
    r.product = static_cast<int>(id);
    for (int i = 0; i < 4; ++i) {
        // A field is "-1" (its '-' is no separator) or a run without '-'
        // and '.'.
        QString text;
        if (name.midRef(at, 2) == QLatin1String("-1")) {
            text = QStringLiteral("-1");
            at += 2;
        } else {
            text = Field(name, at);
            if (text.isEmpty()) return r;
        }
        if (!Expect(name, at, i < 3 ? '.' : '-')) return r;
        if (!Version(text, r.v[i])) return r;
    }
    const int kindEnd = name.indexOf(QLatin1Char('-'), at);
    const QString kind = name.mid(at, kindEnd < 0 ? -1 : kindEnd - at);
    if (kind.startsWith(QLatin1String("app"), Qt::CaseInsensitive))
        r.sector = CNotificationFirmware::kSectorApplication;
    else if (kind.startsWith(QLatin1String("boot"), Qt::CaseInsensitive))
        r.sector = CNotificationFirmware::kSectorBootloader;
    else
        return r;
    r.ok = true;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const Reading expected = Reference(name);
    int matches = 0;
    for (int sector : {CNotificationFirmware::kSectorBootloader, CNotificationFirmware::kSectorApplication}) {
        for (int product : {expected.product, expected.product == 0 ? 1 : expected.product - 1}) {
            int v[4] = {-9, -9, -9, -9};
            const bool matched = CNotificationFirmware::GetFWVerFromFileName(name, product, sector, v[0], v[1], v[2], v[3]);
            const bool should = expected.ok && product == expected.product && sector == expected.sector;
            if (matched != should) fuzzenv::Fail("the reader differs from a plain reading of the name");
            if (!matched) {
                for (int n : v)
                    if (n != -9) fuzzenv::Fail("a name that does not match changed a version");
                continue;
            }
            ++matches;
            for (int i = 0; i < 4; ++i) {
                if (v[i] < -1) fuzzenv::Fail("a version below -1");
                if (v[i] != expected.v[i]) fuzzenv::Fail("a version differs from a plain reading");
            }
        }
    }
    if (matches > 1) fuzzenv::Fail("a name matched twice");
    return 0;
}
