// The one window: a list of databases, Check, Exit, and the output area.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <string>

#include "app/CheckRun.h"
#include "app/FileBox.h"
#include "app/WidgetFrontend.h"
#include "run/DatabaseConnection.h"
#include "report/Frontend.h"

namespace pelmora {

class MainForm : public QWidget {
public:
    // The program's window: real message boxes, and the process ends; the
    // engine's helpers run on `pool`.
    explicit MainForm(CheckRun check, WorkerPool& pool = WorkerPool::None());
    // messages and end outlive the form; tests pass recorders.
    MainForm(CheckRun check, MessageBoxes& messages, ProgramEnd& end);

    // The load handler, run once before the window is first shown: empties
    // the output area and ends the program when no database is listed.
    void Load();
    // The click handlers of the two buttons.
    void CheckButtonClick();
    void ExitButtonClick();

    QLabel* label1() const { return label1_; }
    pelmora::FileBox* fileBox() const { return fileBox_; }
    QPushButton* checkButton() const { return checkButton_; }
    QLabel* jobOutputBox() const { return jobOutputBox_; }
    QPushButton* exitButton() const { return exitButton_; }

    OutputPanel& output() { return output_; }
    DatabaseMembers& members() { return members_; }

private:
    void Build();

    std::unique_ptr<MessageBoxes> ownMessages_;
    std::unique_ptr<ProgramEnd> ownEnd_;
    MessageBoxes& messages_;
    ProgramEnd& end_;
    CheckRun check_;

    // Children of the form (it deletes them). FileBox lists the folder here.
    QLabel* label1_ = new QLabel(this);
    pelmora::FileBox* fileBox_ = new pelmora::FileBox(this);
    QPushButton* checkButton_ = new QPushButton(this);
    QLabel* jobOutputBox_ = new QLabel(this);
    QPushButton* exitButton_ = new QPushButton(this);

    LabelOutputPanel output_{*jobOutputBox_};
    Frontend frontend_{messages_, output_, end_};
    DatabaseMembers members_;
};

}  // namespace pelmora
