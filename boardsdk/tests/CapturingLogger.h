// An error logger for tests: keeps every text the framework logs.
#pragma once

#include <mutex>
#include <string>

#include "ErrorLog.h"

class CCapturingLogger : public CErrorLoggerIntf {
public:
    void WriteErrorText(const char* text) override {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Text += text;
    }
    std::string Text() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Text;
    }

private:
    std::mutex m_Mutex;
    std::string m_Text;
};
