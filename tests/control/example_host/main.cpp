// Embeds the installed control and scripts it by name, as a host that knows
// only the method names would. Exit 0 when every step answered as expected.
#include <dodori/DodoriControl.h>
#include <dodori/DodoriModule.h>

#include <QApplication>
#include <QVBoxLayout>
#include <cstdio>

using namespace dodori;

// Drives the control through invokeMethod in the order a host follows: connect answers 1 before
// set_svr_info and set_userinfo, and 0 after both. The first step that goes wrong leaves main
// through Fail, which reports it on standard error and gives exit code 1.
static int Fail(const char* what) {
  std::fprintf(stderr, "example host: %s\n", what);
  return 1;
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Declared after the application and before the window, so on return the control goes first,
  // then the module, then the application.
  DodoriModuleScope module;
  if (!module.ok()) return Fail(module.error().c_str());

  QWidget window;
  auto* control = new DodoriControl(&window);
  (new QVBoxLayout(&window))->addWidget(control);
  window.resize(480, 640);
  window.show();
  // Lets the layout run, so the geometry compared at the end is settled.
  QCoreApplication::processEvents();

  // Neither expected answer, so an unwritten result cannot pass.
  quint8 result = 9;
  if (!QMetaObject::invokeMethod(control, "connect", Q_RETURN_ARG(quint8, result)) || result != 1)
    return Fail("connect before set_userinfo should answer 1");
  if (!QMetaObject::invokeMethod(control, "set_svr_info", Q_ARG(QString, "127.0.0.1"), Q_ARG(quint16, 9),
                                 Q_ARG(qint32, 1001), Q_ARG(qint32, 500)) ||
      !QMetaObject::invokeMethod(control, "set_userinfo", Q_ARG(quint32, 7), Q_ARG(quint16, 0), Q_ARG(quint8, 1),
                                 Q_ARG(QString, QStringLiteral("老师"))))
    return Fail("set_svr_info or set_userinfo not callable by name");
  if (!QMetaObject::invokeMethod(control, "connect", Q_RETURN_ARG(quint8, result)) || result != 0)
    return Fail("connect after both should answer 0");
  control->close();

  QWidget* chat = control->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  if (!chat || chat->geometry() != control->rect()) return Fail("the chat window does not fill the control");
  std::puts("example host: ok");
  return 0;
}
