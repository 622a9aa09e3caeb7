// The lesson application's edition flag; it selects the names of its
// temporary folders.
#pragma once

class CJotpadEditionHelper {
public:
    static void SetJotpadStudentMode(bool studentMode);
    static bool IsJotpadStudentMode();

private:
    static bool m_bJotpadStudentMode;
};
