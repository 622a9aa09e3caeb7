// A Qt platform plug-in of the tests' own, offering the key "unloadable",
// that is present and cannot load: it links a library of its own
// (UnloadableDependency.cpp) that the dynamic loader does not find. Qt reads
// its metadata without loading it; loading it fails. Since it never loads it
// needs no platform integration, only the metadata and a symbol of the
// missing library.
#include <QObject>

int UnloadableDependencyAnswer();

class CUnloadablePlatform : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "UnloadablePlatform.json")
public:
    // Makes the plug-in need its library.
    Q_INVOKABLE int answer() const { return UnloadableDependencyAnswer(); }
};

#include "UnloadablePlatform.moc"
