#pragma once
// WorkDir: a temporary folder that is the working directory for the life of the object, for
// programs that name their files relative to it. The old working directory comes back first,
// then the folder is removed.
//
//   WorkDir work;  ASSERT_TRUE(work.Entered());  work.Path()
#include <QDir>
#include <QString>
#include <QTemporaryDir>

class WorkDir {
  public:
    WorkDir() : saved_(QDir::currentPath()) {
        entered_ = dir_.isValid() && QDir::setCurrent(dir_.path());
    }
    ~WorkDir() { QDir::setCurrent(saved_); }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    // False when the folder could not be made or entered; the tests assert on it.
    bool Entered() const { return entered_; }
    QString Path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
    QString saved_;
    bool entered_ = false;
};
