#include "MenuResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitResourcesOnce() { Q_INIT_RESOURCE(dockmenu); }

void InitDockmenuResources() { InitResourcesOnce(); }
