// The table form of the engine's request tests: one case per operation,
// run by the parameterised suites of EngineRequestsTest.cpp (id and content
// on the wire, the reply decoded, the undecodable, no-reply and
// not-connected results). Other files add tables of their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "EngineSimSupport.h"

namespace enginetest {

using boardsim::Bytes;
using boardsim::CBoardSim;
using boardsim::EncodeVarData;
using boardsim::SVarItem;

struct RequestCase {
    const char* name;
    int32_t wireId;                          // id of the message the engine sends
    bool blocking;
    Bytes content;                           // its content
    std::function<void(CBoardSim&)> reply;  // sets the well-formed reply (blocking only)
    // Makes the call; `outputs` receives the out-parameters, which start as
    // sentinels (so an untouched output shows its sentinel).
    std::function<int(CVXSDKInternal&, std::string& outputs)> call;
    int status;           // with the well-formed reply
    std::string outputs;  // with the well-formed reply
    std::string untouched;  // outputs when nothing was copied
    int undecodable;        // status with an undecodable reply
    int noReply;            // status without a reply
    int notConnected;       // status while not connected
    // Outputs after an undecodable reply when they differ from `untouched`
    // (a reply that came but did not decode still clears a text output).
    const char* undecodableOutputs = nullptr;
};
inline void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

inline Bytes Var(std::initializer_list<SVarItem> items) { return EncodeVarData(std::vector<SVarItem>(items)); }

inline SVarItem I(int32_t v) { return SVarItem::Int32(v); }
inline SVarItem W(const std::string& text) { return SVarItem::StringW(text); }

inline std::function<void(CBoardSim&)> ReplyItems(int32_t request, std::vector<SVarItem> items) {
    return [request, items](CBoardSim& sim) { sim.SetReplyItems(request, items); };
}

inline std::function<void(CBoardSim&)> ReplyInts(int32_t request, std::vector<int32_t> values) {
    return [request, values](CBoardSim& sim) { sim.SetReplyInts(request, values); };
}

inline std::function<void(CBoardSim&)> ReplyText(int32_t request, std::string text) {
    return [request, text](CBoardSim& sim) { sim.SetReplyText(request, text); };
}

class EngineRequestTest : public EngineSimTest, public ::testing::WithParamInterface<RequestCase> {};
class EngineBlockingRequestTest : public EngineRequestTest {};

inline std::string CaseName(const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; }

// The blocking cases of a table.
template <size_t N>
std::vector<RequestCase> BlockingRequests(const RequestCase (&table)[N]) {
    std::vector<RequestCase> cases;
    for (const RequestCase& c : table)
        if (c.blocking) cases.push_back(c);
    return cases;
}

}  // namespace enginetest
