#pragma once

#include <QGenericPlugin>

// Loaded into any Qt program through QT_QPA_GENERIC_PLUGINS=shownprobe, so the program under
// measurement and the reference window are watched the same way, without changes to either.
class ShownProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "shownprobe.json")

public:
    QObject* create(const QString& key, const QString& parameters) override;
};
