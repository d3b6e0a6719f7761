#pragma once

// How a stored secret is shown in the profile editor until the user chooses to replace it.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace fenwa {

// The display of a stored secret: "" for none, otherwise the same fixed mask whatever the secret,
// so neither its characters nor its length show.
QString maskSecret(const QString& text);
// Size of a stored service-account JSON by its length in characters: "< 2 KB", "2–5 KB", "5–20 KB", "> 20 KB".
QString serviceAccountSizeLabel(qsizetype length);
// What the box of a stored value shows for the field `key`.
QString storedSecretDisplay(const QString& key, const QString& stored);

// The label, a bordered box with the masked value and a "Change" button; `onChange` is called
// when the user asks to replace the value.
class MaskedSecretField : public QWidget {
public:
    MaskedSecretField(const QString& key, const QString& label, bool required, const QString& stored,
                      std::function<void()> onChange, QWidget* parent = nullptr);
    QString shownText() const;

private:
    QLabel* value_ = nullptr;
};

}  // namespace fenwa
