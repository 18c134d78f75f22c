// The demo window: the player's seek bar and bottom strip built from the
// skinned controls and pictures, and a table of every button in every state.
#pragma once

#include <QWidget>

#include <memory>
#include <string_view>

class TImgBtn;
class TMvTrackBar;

class DemoWindow : public QWidget {
public:
    explicit DemoWindow(QWidget *parent = nullptr);

private:
    QWidget *BuildVideoPanel();
    QWidget *BuildStrip();
    QWidget *BuildStateTable();
    TMvTrackBar *MakeBar(QWidget *parent, const QColor &thumbColor);
    TImgBtn *MakeButton(QWidget *parent, std::string_view pictures, int left, int top);
};
