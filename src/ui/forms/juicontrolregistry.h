// Which widget stands for which control class of a .jui description.
//
// The loader never names a widget type: it asks this registry for the class
// the description's "type" maps to ("TvgQVJuiText", "TvgBitmapStateButton"
// ...).  The registry starts with the loader's own control classes and a
// picture button standing in for the toolkit's bitmap state button; the UI
// kit replaces an entry with its own control by registering the same class
// name again.  Class names are compared without regard to case.
#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>

class TJuiControlRegistry {
public:
  using TCreator = std::function<QWidget *(QWidget *AParent)>;

  // The process-wide registry, with the defaults in it.
  static TJuiControlRegistry &Instance();

  void Register(const QString &AClassName, TCreator ACreator);
  // A new control of the class inside AParent; nullptr for a class nobody
  // registered.
  QWidget *Create(const QString &AClassName, QWidget *AParent) const;

private:
  TJuiControlRegistry();
  QHash<QString, TCreator> fCreators;
};

// Registers the UI kit's own controls under their class names, so that
// .jui files can name them; the application calls it during start-up.
void RegisterVgControlsN();
