#pragma once

#include <QComboBox>
#include <QStringList>

namespace widgets {

// Fixed drop-down list: no text can be typed into it; typing the start of an entry chooses that
// entry, other typing changes nothing. While no entry is chosen the face is blank and value()
// gives defaultValue, which is not one of the entries.
class AddressList : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(QString value READ value)
    Q_PROPERTY(QString defaultValue READ defaultValue WRITE setDefaultValue)
    Q_PROPERTY(QStringList items READ items)
public:
    explicit AddressList(QWidget* parent = nullptr);

    QString value() const;
    QString defaultValue() const;
    void setDefaultValue(const QString& value);
    QStringList items() const;
    // Adds an entry at the end without choosing it (QComboBox chooses the first entry added).
    void append(const QString& text);

private:
    QString defaultValue_;
};

}  // namespace widgets
