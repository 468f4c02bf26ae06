#include "ShownProbePlugin.h"

#include "ShownProbe.h"

QObject* ShownProbePlugin::create(const QString& key, const QString&) {
    if (key.compare(QLatin1String("shownprobe"), Qt::CaseInsensitive) != 0) {
        return nullptr;
    }
    return new ShownProbe;
}
