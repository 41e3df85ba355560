#include <QtQml/qqmlextensionplugin.h>

// Links the client's QML module into every test executable.
Q_IMPORT_QML_PLUGIN(TavrinVPNPlugin)
