/*
 * Holds one process-wide flag that starts false and keeps the last value set.
 */
#include "JotpadEditionHelper.h"

bool CJotpadEditionHelper::m_bJotpadStudentMode = false;

void CJotpadEditionHelper::SetJotpadStudentMode(bool studentMode) { m_bJotpadStudentMode = studentMode; }

bool CJotpadEditionHelper::IsJotpadStudentMode() { return m_bJotpadStudentMode; }
