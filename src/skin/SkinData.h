#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QMargins>
#include <QPalette>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace skin {

// The skin held in the program's resources: skin.ini and the pictures it names. Parsed once;
// every skinned window and control draws from the one instance returned by stored().
class SkinData {
public:
    // Parses an INI text; pictures are looked up relative to baseDir.
    SkinData(const QString& iniText, const QString& baseDir);

    static const SkinData& stored();

    QString value(const QString& section, const QString& key,
                  const QString& fallback = QString()) const;
    int intValue(const QString& section, const QString& key, int fallback = 0) const;
    QColor color(const QString& key) const;
    QMargins margins(const QString& section, const QString& key) const;
    QSize size(const QString& section, const QString& key) const;
    // Resource path of a picture named in the given section, empty when the key is absent.
    QString picturePath(const QString& section, const QString& key) const;
    QPixmap picture(const QString& section, const QString& key) const;

    QFont controlFont() const;
    QFont captionFont() const;
    QFont stdLabelFont() const;
    QPalette palette() const;
    // The part's height in the skin, or 0 when the part keeps whatever height it is given.
    int partHeight(const QString& part) const;
    // Style sheet rules for every part, selected by the controls' skinPart property.
    QString styleSheet() const;

private:
    QFont fontFrom(const QString& familiesKey, const QString& sizeKey) const;

    QHash<QString, QHash<QString, QString>> sections_;
    QString baseDir_;
};

}  // namespace skin
