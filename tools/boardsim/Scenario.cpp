/*
 * Turns a JSON scenario file into an SScenario and puts such a scenario onto a CBoardSim.
 * LoadScenario parses the file and hands its sections to converters, which throw SError through
 * Fail at the first problem, so a file is either read whole or refused with the place of the bad
 * value. Replies and answers become functions in one list, which ApplyTo later runs on the
 * service. Most settings go there only when the file gave them, so that several files can be
 * layered. Scripted events stay in the SScenario, where FindEvent looks them up by name.
 */
#include "Scenario.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <limits>

namespace boardsim {

namespace {

// Carries the reason from a converter up to LoadScenario, which alone catches it. It does not
// derive from std::exception, so a converter called outside that try block would slip past a
// handler for the standard exceptions.
struct SError {
    std::string text;
};

// Being noreturn, it can end a function that returns a value, as in Fault, without a dummy return
// after it.
[[noreturn]] void Fail(const std::string& text) { throw SError{text}; }

std::string Str(const QString& s) { return s.toUtf8().toStdString(); }

// The base of the integer converters. `where` is the path of the value in the file, such as
// "boards[0].status", and goes in front of the reason. JSON true and false count as 1 and 0, so a
// switch stored as an integer can be written either way.
int64_t ToInt(const QJsonValue& v, const std::string& where, int64_t low, int64_t high) {
    if (v.isBool()) return v.toBool() ? 1 : 0;
    if (!v.isDouble()) Fail(where + ": a number is expected");
    double d = v.toDouble();
    // JSON numbers arrive as doubles. 2.5 is refused because floor gives 2, and the range is
    // checked before the cast because converting a double that does not fit the integer type is
    // undefined.
    if (d != std::floor(d) || d < static_cast<double>(low) || d > static_cast<double>(high))
        Fail(where + ": " + std::to_string(d) + " is not an integer in range");
    return static_cast<int64_t>(d);
}

// Takes the signed and the unsigned spelling of the same 32 bits: the range runs from -2147483648
// to 4294967295, and the cast wraps the upper half, so 4294967295 is stored as -1.
int32_t Int32(const QJsonValue& v, const std::string& where) {
    return static_cast<int32_t>(ToInt(v, where, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max()));
}

double Number(const QJsonValue& v, const std::string& where) {
    if (!v.isDouble()) Fail(where + ": a number is expected");
    return v.toDouble();
}

// Takes true and false as well as the numbers 0 and 1; 2 is refused by the range given to ToInt.
bool Boolean(const QJsonValue& v, const std::string& where) {
    if (v.isBool()) return v.toBool();
    return ToInt(v, where, 0, 1) != 0;
}

// Has no default for a missing key: QJsonObject::value gives an undefined value then, which is not
// a string, so the scenario is refused. Event relies on this to make "name" mandatory.
std::string Text(const QJsonValue& v, const std::string& where) {
    if (!v.isString()) Fail(where + ": a text is expected");
    return Str(v.toString());
}

Bytes Hex(const QJsonValue& v, const std::string& where) {
    Bytes out;
    if (!FromHex(Text(v, where), &out)) Fail(where + ": not hex bytes");
    return out;
}

// Fills a fixed array of n numbers. A missing key leaves the target as it was, so defaults
// survive; a key that is present must have exactly n entries. A value that is not an array reads
// as an empty one and fails the same size check.
void IntArray(const QJsonObject& o, const char* key, int32_t* target, int n, const std::string& where) {
    if (!o.contains(key)) return;
    QJsonArray a = o.value(key).toArray();
    if (a.size() != n) Fail(where + "." + key + ": " + std::to_string(n) + " numbers expected");
    for (int i = 0; i < n; ++i) target[i] = Int32(a.at(i), where + "." + key);
}

// The single key of a field or item object.
std::pair<std::string, QJsonValue> Single(const QJsonValue& v, const std::string& where) {
    // toObject gives an empty object for any other kind of value, which is why the kind is tested
    // together with the size. {"int": 5} comes back as the pair "int" and 5, while {} and {"int":
    // 5, "bool": true} are refused.
    QJsonObject o = v.toObject();
    if (!v.isObject() || o.size() != 1) Fail(where + ": an object with one key is expected");
    return {Str(o.begin().key()), o.begin().value()};
}

// "fields": primitives in order, as the content of a message.
Bytes Fields(const QJsonArray& fields, const std::string& where) {
    // The writer appends in the order of the array, so the order in the file is the order of the
    // bytes in the message. Each entry carries its own index in `at`, and a bad third field is
    // reported as "...fields[2]".
    CWireWriter w;
    for (int i = 0; i < fields.size(); ++i) {
        std::string at = where + "[" + std::to_string(i) + "]";
        auto f = Single(fields.at(i), at);
        // The narrow types accept signed and unsigned spellings too: a byte of -1 and one of 255
        // both give 0xFF, and a short of -1 and one of 65535 both give 0xFFFF. "int" and "uint"
        // are the same thing here, since Int32 already takes both ranges.
        if (f.first == "int" || f.first == "uint") w.I32(Int32(f.second, at));
        else if (f.first == "short") w.I16(static_cast<int16_t>(ToInt(f.second, at, -32768, 65535)));
        else if (f.first == "byte") w.U8(static_cast<uint8_t>(ToInt(f.second, at, -128, 255)));
        else if (f.first == "bool") w.Bool(Boolean(f.second, at));
        else if (f.first == "float") w.F32(static_cast<float>(Number(f.second, at)));
        else if (f.first == "double") w.F64(Number(f.second, at));
        else if (f.first == "string") w.Str(Text(f.second, at));
        else if (f.first == "buffer") w.Buf(Hex(f.second, at));
        else if (f.first == "hex") w.Raw(Hex(f.second, at));
        else Fail(at + ": unknown field type \"" + f.first + "\"");
    }
    return w.Data();
}

// "items": a typed parameter list.
std::vector<SVarItem> Items(const QJsonArray& items, const std::string& where) {
    // Builds the items one by one in file order; the caller decides what to do with them, so Event
    // encodes them at once while Reply passes them to the service as they are.
    std::vector<SVarItem> out;
    for (int i = 0; i < items.size(); ++i) {
        std::string at = where + "[" + std::to_string(i) + "]";
        auto f = Single(items.at(i), at);
        // The type names resemble those of Fields but are a separate set: "uint" and "hex" do not
        // exist here, "char", "wchar" and "astring" are added, and a byte must lie within 0 to
        // 255, so -1 is refused.
        if (f.first == "int") out.push_back(SVarItem::Int32(Int32(f.second, at)));
        else if (f.first == "short") out.push_back(SVarItem::Int16(static_cast<int16_t>(ToInt(f.second, at, -32768, 65535))));
        else if (f.first == "byte") out.push_back(SVarItem::Byte(static_cast<uint8_t>(ToInt(f.second, at, 0, 255))));
        else if (f.first == "bool") out.push_back(SVarItem::Boolean(Boolean(f.second, at)));
        else if (f.first == "char") out.push_back(SVarItem::CharA(static_cast<uint8_t>(ToInt(f.second, at, 0, 255))));
        else if (f.first == "wchar") out.push_back(SVarItem::CharW(static_cast<uint16_t>(ToInt(f.second, at, 0, 65535))));
        else if (f.first == "float") out.push_back(SVarItem::Float(static_cast<float>(Number(f.second, at))));
        else if (f.first == "double") out.push_back(SVarItem::Double(Number(f.second, at)));
        else if (f.first == "string") out.push_back(SVarItem::StringW(Text(f.second, at)));
        else if (f.first == "astring") out.push_back(SVarItem::StringA(Text(f.second, at)));
        else if (f.first == "buffer") out.push_back(SVarItem::Buffer(Hex(f.second, at)));
        else Fail(at + ": unknown item type \"" + f.first + "\"");
    }
    return out;
}

// Refuses a misspelt key instead of ignoring it, since an optional setting would otherwise
// silently keep its default. A key that a converter starts to read must also be added to its list,
// or files using it are refused. "comment" is in each list, as JSON has no comments of its own.
void CheckKeys(const QJsonObject& o, std::initializer_list<const char*> known, const std::string& where) {
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool ok = false;
        for (const char* k : known) ok = ok || it.key() == QLatin1String(k);
        if (!ok) Fail(where + ": unknown key \"" + Str(it.key()) + "\"");
    }
}

// Only boardNumber is mandatory. Whatever else the file leaves out keeps the value that a new
// SBoardSettings has, so a board can be as short as {"boardNumber": 1}.
SBoardSettings Board(const QJsonObject& o, const std::string& where) {
    CheckKeys(o, {
        "boardNumber", "status", "modelNumber", "projected", "displayName", "orientColumns", "orientRows",
        "orientPoints", "rcDisplay", "penTrayStrip", "displayStrip", "customStrip", "fullScaleCalData",
        "orientationPrecision", "doHover", "doubleClickZoneSize", "mouseAssistDoubleClickEdge", "mouseAssistOn",
        "swapHorizontal", "swapVertical", "swapAxis", "swapAuto", "gestureRecognition", "comment"}, where);
    if (!o.contains("boardNumber")) Fail(where + ": boardNumber is missing");
    SBoardSettings b;
    // Both helpers write only when the key is there, so the defaults in b stay for the others, and
    // they add the key to the path for the error text.
    auto i32 = [&](const char* key, int32_t* target) {
        if (o.contains(key)) *target = Int32(o.value(key), where + "." + key);
    };
    auto flag = [&](const char* key, bool* target) {
        if (o.contains(key)) *target = Boolean(o.value(key), where + "." + key);
    };
    i32("boardNumber", &b.iBoardNumber);
    i32("status", &b.iStatus);
    if (o.contains("modelNumber"))
        b.ucModelNumber = static_cast<uint8_t>(ToInt(o.value("modelNumber"), where + ".modelNumber", 0, 255));
    flag("projected", &b.bProjected);
    if (o.contains("displayName")) b.sDisplayName = Text(o.value("displayName"), where + ".displayName");
    i32("orientColumns", &b.iOrientColumns);
    i32("orientRows", &b.iOrientRows);
    if (o.contains("orientPoints")) {
        // The count is checked before the loop, which writes into the fixed array b.orientPoints;
        // one point too many would land behind its end. Points the file does not list keep their
        // defaults.
        QJsonArray points = o.value("orientPoints").toArray();
        if (points.size() > kMaxOrientPoints) Fail(where + ".orientPoints: at most 80 points");
        for (int i = 0; i < points.size(); ++i) {
            int32_t v[4];
            // IntArray reads from a key of an object, so each point is wrapped in an object of its
            // own to reuse the check for exactly four numbers. As "p" is always present, v is
            // either filled completely or the call throws, and no unset value reaches the point.
            QJsonObject holder;
            holder.insert("p", points.at(i));
            IntArray(holder, "p", v, 4, where + ".orientPoints[" + std::to_string(i) + "]");
            b.orientPoints[i] = SOrientPoint{v[0], v[1], v[2], v[3]};
        }
    }
    // The expected lengths, here and below, must match the array members of SBoardSettings,
    // because IntArray sees only a pointer and writes as many numbers as it is told.
    IntArray(o, "rcDisplay", b.rcDisplay, 4, where);
    IntArray(o, "penTrayStrip", b.penTrayStrip, 5, where);
    IntArray(o, "displayStrip", b.displayStrip, 5, where);
    IntArray(o, "customStrip", b.customStrip, 4, where);
    IntArray(o, "fullScaleCalData", b.fullScaleCalData, 4, where);
    i32("orientationPrecision", &b.iOrientationPrecision);
    i32("doHover", &b.iDoHover);
    i32("doubleClickZoneSize", &b.iDoubleClickZoneSize);
    i32("mouseAssistDoubleClickEdge", &b.iMouseAssistDoubleClickEdge);
    flag("mouseAssistOn", &b.bMouseAssistOn);
    flag("swapHorizontal", &b.bSwapHorizontal);
    flag("swapVertical", &b.bSwapVertical);
    flag("swapAxis", &b.bSwapAxis);
    flag("swapAuto", &b.bSwapAuto);
    flag("gestureRecognition", &b.bGestureRecognition);
    return b;
}

// The names are compared exactly, in lower case. "none" is a valid choice too and can take back a
// fault that an earlier file set for the same request.
EReplyFault Fault(const std::string& name, const std::string& where) {
    if (name == "none") return EReplyFault::None;
    if (name == "noreply") return EReplyFault::NoReply;
    if (name == "late") return EReplyFault::Late;
    if (name == "wrongid") return EReplyFault::WrongId;
    if (name == "undecodable") return EReplyFault::Undecodable;
    Fail(where + ": unknown fault \"" + name + "\" (none, noreply, late, wrongid, undecodable)");
}

std::vector<int32_t> IntList(const QJsonValue& v, const std::string& where) {
    std::vector<int32_t> ints;
    // A key that is absent from the object gives an empty list, so an answer may leave out "key".
    QJsonArray a = v.toArray();
    for (int i = 0; i < a.size(); ++i) ints.push_back(Int32(a.at(i), where));
    return ints;
}

// Converts and checks everything now but touches no service: the result is a function that ApplyTo
// runs later. Mistakes are therefore reported while the file is loaded, and the same scenario can
// be applied without its JSON. The steps capture their values by copy, as the locals are gone by
// then.
std::function<void(CBoardSim&)> Reply(const QJsonObject& o, const std::string& where) {
    CheckKeys(o, {"request", "key", "ints", "text", "items", "hex", "fault", "delayMs", "forMs", "comment"}, where);
    if (!o.contains("request")) Fail(where + ": request is missing");
    int32_t request = Int32(o.value("request"), where + ".request");
    // A reply id of 0 means that the request has no reply, so canned content for it could never be
    // sent.
    if (CBoardSim::ReplyIdFor(request) == 0)
        Fail(where + ": " + std::to_string(request) + " is not a blocking request the service answers");
    std::vector<std::function<void(CBoardSim&)>> steps;
    if (o.contains("key")) {
        // A reply for the requests whose content starts with these ints.
        if (o.contains("hex") || o.contains("fault") || o.contains("forMs"))
            Fail(where + ": a keyed reply takes ints, text or items (hex and fault are per request id)");
        // With the key [2], the reply is for requests whose content starts with the int 2. The
        // test for keyed replies pairs it with a plain reply for the same request, which then
        // serves the other boards.
        const std::vector<int32_t> key = IntList(o.value("key"), where + ".key");
        if (o.contains("ints")) {
            const std::vector<int32_t> ints = IntList(o.value("ints"), where + ".ints");
            steps.push_back([request, key, ints](CBoardSim& s) { s.SetKeyedReplyInts(request, key, ints); });
        }
        if (o.contains("text")) {
            std::string text = Text(o.value("text"), where + ".text");
            steps.push_back([request, key, text](CBoardSim& s) { s.SetKeyedReplyText(request, key, text); });
        }
        if (o.contains("items")) {
            std::vector<SVarItem> items = Items(o.value("items").toArray(), where + ".items");
            steps.push_back([request, key, items](CBoardSim& s) { s.SetKeyedReplyItems(request, key, items); });
        }
        // The keyed branch returns here, so the steps below, which are per request id, are not
        // added for the same object. An object that needs both is written as two entries in
        // "replies".
        return [steps](CBoardSim& s) {
            for (auto& step : steps) step(s);
        };
    }
    // Steps run in the order they are added, here ints, text, items, hex and then the fault. The
    // fault comes last and is a separate setting, so an object can give content as well as a
    // fault.
    if (o.contains("ints")) {
        const std::vector<int32_t> ints = IntList(o.value("ints"), where + ".ints");
        steps.push_back([request, ints](CBoardSim& s) { s.SetReplyInts(request, ints); });
    }
    if (o.contains("text")) {
        std::string text = Text(o.value("text"), where + ".text");
        steps.push_back([request, text](CBoardSim& s) { s.SetReplyText(request, text); });
    }
    if (o.contains("items")) {
        std::vector<SVarItem> items = Items(o.value("items").toArray(), where + ".items");
        steps.push_back([request, items](CBoardSim& s) { s.SetReplyItems(request, items); });
    }
    if (o.contains("hex")) {
        Bytes content = Hex(o.value("hex"), where + ".hex");
        steps.push_back([request, content](CBoardSim& s) { s.SetReplyContent(request, content); });
    }
    if (o.contains("fault")) {
        EReplyFault fault = Fault(Text(o.value("fault"), where + ".fault"), where + ".fault");
        // The delay is given in milliseconds, up to one hour; without "delayMs" it is 12 seconds.
        int delay = o.contains("delayMs") ? static_cast<int>(ToInt(o.value("delayMs"), where + ".delayMs", 0, 3600000))
                                          : 12000;
        // A fault for a while: the requests that come within forMs of the
        // scenario's start have it, later ones get the reply at once.
        const int forMs = o.contains("forMs") ? static_cast<int>(ToInt(o.value("forMs"), where + ".forMs", 1, 3600000)) : 0;
        steps.push_back([request, fault, delay, forMs](CBoardSim& s) {
            // Set first, then cleared by the timer. The time starts when ApplyTo runs this step,
            // not when the file is loaded: with "forMs": 3000 a request after 1 s still meets the
            // fault and one after 3.3 s does not. Without "forMs" no timer is set and the fault
            // stays.
            s.SetReplyFault(request, fault, delay);
            CBoardSim* sim = &s;  // the service ends its timers before it goes
            if (forMs > 0) s.Schedule(forMs, [sim, request] { sim->SetReplyFault(request, EReplyFault::None, 0); });
        });
    } else if (o.contains("forMs")) {
        Fail(where + ": forMs is how long a fault holds, and there is no fault");
    }
    return [steps](CBoardSim& s) {
        for (auto& step : steps) step(s);
    };
}

// Declared ahead because Answer, just below, parses its events with it.
SScenarioEvent Event(const QJsonObject& o, const std::string& where);

// A one-way query answered with events: {"on": 82, "key": [1, 8],
// "events": [{"id": 83, "fields": [...]}, ...]}.
std::function<void(CBoardSim&)> Answer(const QJsonObject& o, const std::string& where) {
    CheckKeys(o, {"on", "key", "events", "comment"}, where);
    if (!o.contains("on")) Fail(where + ": on is missing");
    const int32_t query = Int32(o.value("on"), where + ".on");
    // The query is recognised by its id together with these leading ints, so two answers for the
    // same id can serve different boards, such as [1, 9] and [2, 8].
    const std::vector<int32_t> key = IntList(o.value("key"), where + ".key");
    std::vector<std::pair<int32_t, Bytes>> events;
    QJsonArray a = o.value("events").toArray();
    for (int i = 0; i < a.size(); ++i) {
        const std::string at = where + ".events[" + std::to_string(i) + "]";
        QJsonObject e = a.at(i).toObject();
        // Event insists on a name, but an answer is never looked up by one, so the path, such as
        // "answers[0].events[1]", stands in for it. The copy e is changed, not the document.
        if (!e.contains("name")) e.insert("name", QString::fromStdString(at));
        if (e.contains("boards") || e.contains("onConnect") || e.contains("delayMs"))
            Fail(at + ": an answer is sent at once with fields, items or hex");
        const SScenarioEvent event = Event(e, at);
        // Only the id and the encoded content are kept, in file order; the rest of the parsed
        // event is dropped.
        events.emplace_back(event.iId, event.content);
    }
    return [query, key, events](CBoardSim& s) { s.SetQueryAnswer(query, key, events); };
}

SScenarioEvent Event(const QJsonObject& o, const std::string& where) {
    CheckKeys(o, {"name", "id", "fields", "items", "hex", "boards", "onConnect", "onStart", "delayMs", "comment"},
              where);
    if (!o.contains("id")) Fail(where + ": id is missing");
    SScenarioEvent e;
    e.sName = Text(o.value("name"), where + ".name");
    e.iId = Int32(o.value("id"), where + ".id");
    // Counts the ways the content is given. More than one would overwrite the other, so that is
    // refused below; none at all is fine and leaves the content empty. "boards" counts as soon as
    // the key is there, even with the value false.
    int kinds = 0;
    if (o.contains("fields")) {
        e.content = Fields(o.value("fields").toArray(), where + ".fields");
        ++kinds;
    }
    if (o.contains("items")) {
        // Items are encoded as a typed parameter list, while "fields" writes bare values and "hex"
        // gives the bytes as they are. The same numbers written as fields and as items are
        // therefore different messages.
        e.content = EncodeVarData(Items(o.value("items").toArray(), where + ".items"));
        ++kinds;
    }
    if (o.contains("hex")) {
        e.content = Hex(o.value("hex"), where + ".hex");
        ++kinds;
    }
    if (o.contains("boards")) {
        e.bBoards = Boolean(o.value("boards"), where + ".boards");
        ++kinds;
    }
    if (kinds > 1) Fail(where + ": give only one of fields, items, hex, boards");
    if (o.contains("onConnect")) e.bOnConnect = Boolean(o.value("onConnect"), where + ".onConnect");
    if (o.contains("onStart")) e.bOnStart = Boolean(o.value("onStart"), where + ".onStart");
    // In milliseconds, from 0 to one hour; without the key the event keeps a delay of 0.
    if (o.contains("delayMs")) e.iDelayMs = static_cast<int>(ToInt(o.value("delayMs"), where + ".delayMs", 0, 3600000));
    return e;
}

}  // namespace

// Meant to be called once for each loaded file, in order: a setting the file did not give is
// skipped and keeps what an earlier file set. Ports, multicast and the events are not applied here
// and have to be taken from the SScenario itself.
void SScenario::ApplyTo(CBoardSim& sim) const {
    // The flag is asked, not the size of the list, so "boards": [] really empties the list of the
    // service, while leaving the key out does not touch it.
    if (bHasBoards) sim.SetBoards(boards);
    if (bHasHandshake) sim.SetHandshakeMode(eHandshake);
    // 0 is a valid interval, so -1 marks the absent key and the test is >= 0.
    if (iHandshakeByteIntervalMs >= 0) sim.SetHandshakeByteIntervalMs(iHandshakeByteIntervalMs);
    if (bHasEcho) sim.SetEchoBoardSettings(bEcho);
    if (bHasSilent) sim.SetSilentAfterHandshake(bSilentAfterHandshake);
    // Answers are in this list as well, behind the replies, because LoadScenario stores both kinds
    // as functions. They run before the floods and the flapping start.
    for (const auto& reply : replies) reply(sim);
    for (const SScenarioFlood& flood : floods) sim.StartFlood(flood.iId, flood.content, flood.iPerSecond);
    if (iFlapBoards > 0) sim.StartFlapping(iFlapBoards, iFlapPerSecond, aFlapStatus[0], aFlapStatus[1]);
}

// The pointer goes into the events vector and holds only until that vector changes or the scenario
// goes away. Names are unique within one file, so the first match is the only one.
const SScenarioEvent* SScenario::FindEvent(const std::string& name) const {
    for (const SScenarioEvent& e : events)
        if (e.sName == name) return &e;
    return nullptr;
}

// On failure *out is left untouched, as it is assigned only after the last section has been read.
// `error` may be null when the reason is not wanted. A sample reason is "bad.json: boards[0]:
// boardNumber is missing".
bool LoadScenario(const std::string& path, SScenario* out, std::string* error) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    QJsonParseError parseError;
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (doc.isNull() || !doc.isObject()) {
        if (error) *error = path + ": " + Str(parseError.errorString()) + " at offset " + std::to_string(parseError.offset);
        return false;
    }
    // Everything that can call Fail runs inside this block. The functions stored in s.replies run
    // outside it, later, which is why they must not do any checking of their own.
    try {
        QJsonObject root = doc.object();
        CheckKeys(root, {"description", "port", "discoveryPort", "multicast", "echoBoardSettings", "handshake",
                         "handshakeByteIntervalMs", "silentAfterHandshake", "floods", "flap", "boards", "replies",
                         "answers", "events", "comment"}, "scenario");
        SScenario s;
        if (root.contains("description")) s.sDescription = Text(root.value("description"), "description");
        // 0 is allowed here, unlike for discoveryPort below, where the range begins at 1.
        if (root.contains("port")) s.iPort = static_cast<int>(ToInt(root.value("port"), "port", 0, 65535));
        if (root.contains("discoveryPort"))
            s.iDiscoveryPort = static_cast<int>(ToInt(root.value("discoveryPort"), "discoveryPort", 1, 65535));
        if (root.contains("multicast")) s.bMulticast = Boolean(root.value("multicast"), "multicast");
        if (root.contains("echoBoardSettings")) {
            s.bEcho = Boolean(root.value("echoBoardSettings"), "echoBoardSettings");
            // The value alone cannot tell "given as true" from "not given", as true is also the
            // default, so the flag records that the key was there. The same holds for the other
            // settings with a bHas flag.
            s.bHasEcho = true;
        }
        if (root.contains("handshakeByteIntervalMs"))
            s.iHandshakeByteIntervalMs = static_cast<int>(
                ToInt(root.value("handshakeByteIntervalMs"), "handshakeByteIntervalMs", 0, 3600000));
        if (root.contains("silentAfterHandshake")) {
            s.bSilentAfterHandshake = Boolean(root.value("silentAfterHandshake"), "silentAfterHandshake");
            s.bHasSilent = true;
        }
        // A missing section reads as an empty array, so the loops over floods, boards, replies,
        // answers and events then simply do nothing.
        QJsonArray floods = root.value("floods").toArray();
        for (int i = 0; i < floods.size(); ++i) {
            const std::string where = "floods[" + std::to_string(i) + "]";
            QJsonObject o = floods.at(i).toObject();
            if (!o.contains("perSecond")) Fail(where + ": perSecond is missing");
            SScenarioFlood flood;
            flood.iPerSecond = static_cast<int>(ToInt(o.value("perSecond"), where + ".perSecond", 1, 10000000));
            // Event would refuse "perSecond" as an unknown key, so it is read first and taken out
            // of the copy before the rest is parsed as an event.
            o.remove("perSecond");
            // A name is optional for a flood, but Event demands one, so the path, such as
            // "floods[0]", is filled in.
            if (!o.contains("name")) o.insert("name", QString::fromStdString(where));
            if (o.contains("boards") || o.contains("onConnect") || o.contains("onStart") || o.contains("delayMs"))
                Fail(where + ": a flood is sent from the start with fields, items or hex");
            const SScenarioEvent e = Event(o, where);
            flood.iId = e.iId;
            flood.content = e.content;
            s.floods.push_back(flood);
        }
        if (root.contains("flap")) {
            QJsonObject o = root.value("flap").toObject();
            CheckKeys(o, {"boards", "perSecond", "statuses", "comment"}, "flap");
            // "boards" and "perSecond" are mandatory once "flap" is given: an absent key reads as
            // undefined, and ToInt refuses that with "a number is expected". "statuses" may be
            // left out and then stays at 0 and 4.
            s.iFlapBoards = static_cast<int>(ToInt(o.value("boards"), "flap.boards", 1, 1000));
            s.iFlapPerSecond = static_cast<int>(ToInt(o.value("perSecond"), "flap.perSecond", 1, 100000));
            if (o.contains("statuses")) {
                const std::vector<int32_t> statuses = IntList(o.value("statuses"), "flap.statuses");
                if (statuses.size() != 2) Fail("flap.statuses: two statuses are expected");
                s.aFlapStatus[0] = statuses[0];
                s.aFlapStatus[1] = statuses[1];
            }
        }
        if (root.contains("handshake")) {
            // The whole text must match one of the modes; any other is refused rather than treated
            // as the correct handshake.
            std::string mode = Text(root.value("handshake"), "handshake");
            if (mode == "correct") s.eHandshake = EHandshakeMode::Correct;
            else if (mode == "wrong") s.eHandshake = EHandshakeMode::Wrong;
            else if (mode == "short") s.eHandshake = EHandshakeMode::Short;
            else if (mode == "silent") s.eHandshake = EHandshakeMode::Silent;
            else if (mode == "trickle") s.eHandshake = EHandshakeMode::Trickle;
            else Fail("handshake: unknown mode \"" + mode + "\" (correct, wrong, short, silent, trickle)");
            s.bHasHandshake = true;
        }
        // Presence is recorded apart from the content, so that an empty list can be told from a
        // missing one in ApplyTo.
        s.bHasBoards = root.contains("boards");
        QJsonArray boards = root.value("boards").toArray();
        for (int i = 0; i < boards.size(); ++i)
            s.boards.push_back(Board(boards.at(i).toObject(), "boards[" + std::to_string(i) + "]"));
        QJsonArray replies = root.value("replies").toArray();
        for (int i = 0; i < replies.size(); ++i)
            s.replies.push_back(Reply(replies.at(i).toObject(), "replies[" + std::to_string(i) + "]"));
        // Answers join s.replies because both are functions on a CBoardSim; they need no list or
        // flag of their own.
        QJsonArray answers = root.value("answers").toArray();
        for (int i = 0; i < answers.size(); ++i)
            s.replies.push_back(Answer(answers.at(i).toObject(), "answers[" + std::to_string(i) + "]"));
        QJsonArray events = root.value("events").toArray();
        for (int i = 0; i < events.size(); ++i) {
            std::string where = "events[" + std::to_string(i) + "]";
            SScenarioEvent e = Event(events.at(i).toObject(), where);
            // Checked before the event is added, or it would find itself. Events are pushed by
            // name, so of two with one name the second could never be reached.
            if (s.FindEvent(e.sName)) Fail(where + ": the name \"" + e.sName + "\" is used twice");
            s.events.push_back(e);
        }
        *out = s;
        return true;
    } catch (const SError& e) {
        if (error) *error = path + ": " + e.text;
        return false;
    }
}

}  // namespace boardsim
