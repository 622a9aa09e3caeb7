// CDiagnosticsReportFactory: holds the program's one report object.
#pragma once

class CDiagnosticsReport;

class CDiagnosticsReportFactory {
public:
    // The held report; the first call creates it (which queries the boards).
    static CDiagnosticsReport* GetReport();
    static void FreeReport();

private:
    static CDiagnosticsReport* m_pReport;
};
