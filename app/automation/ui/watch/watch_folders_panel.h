#pragma once

// The Watch Folders tab: loading, error, the empty state or the header and one card per folder,
// and the "Add Watch Folder" button under all of them. It holds no data of its own.

#include <QPointer>
#include <QWidget>

#include <map>

#include "automation/watch_folder_notifier.h"
#include "core/providers.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace fenwa {

class WatchFolderCard;

class WatchFoldersPanel : public QWidget {
    Q_OBJECT
public:
    enum class Face { loading, error, empty, list };

    explicit WatchFoldersPanel(ProviderContainer& container, QWidget* parent = nullptr);
    Face face() const { return face_; }
    // The cards in list order.
    QList<WatchFolderCard*> cards() const;
    QWidget* header() const { return header_; }
    // What the panel says of a stored list it could not read; none when the list was read.
    QWidget* unreadableNote() const { return unreadable_; }
    QPushButton* addButton() const { return add_; }

private:
    void present(const AsyncValue<std::vector<WatchFolderState>>& value);
    void showFace(Face face);
    void syncCards(const std::vector<WatchFolderState>& states);
    void rebuildFaces();
    void showUnreadableNote();

    ProviderContainer& container_;
    Face face_ = Face::loading;
    QVBoxLayout* column_;
    QWidget* unreadable_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* error_ = nullptr;
    QLabel* errorText_ = nullptr;
    QString errorMessage_;
    QWidget* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* processedHeader_ = nullptr;
    QVBoxLayout* cardColumn_ = nullptr;
    std::map<QString, QPointer<WatchFolderCard>> cards_;
    QPushButton* add_ = nullptr;
};

}  // namespace fenwa
