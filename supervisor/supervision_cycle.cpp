// The start sequence and the Firebird check.
#include "supervisor/principal_form.h"
#include "sysops/system_ops.h"

namespace wardenix {

// Runs on each tmIniciar tick; btnInicioClick turns tmIniciar off, so one start sequence runs per
// enabling, such as FormShow's.
void TfrmPrincipal::tmIniciarTimer() {
  assert_on_main_thread("TfrmPrincipal::tmIniciarTimer");
  // A programmatic click: it runs even while the button is disabled.
  btnInicioClick();
}

void TfrmPrincipal::btnInicioClick() {
  assert_on_main_thread("TfrmPrincipal::btnInicioClick");
  // Turning the timer and the button off first keeps a later tick or click from starting the
  // sequence again.
  tmIniciar.set_enabled(false);
  btnInicio.enabled = false;
  mmLog.Clear();
  Log(u": Iniciando Wardenix");
  Log(u": Verificando Firebird");
  // From here the Firebird check repeats on each tmFirebird tick until one service answers 4.
  tmFirebird.set_enabled(true);
  changed();
}

void TfrmPrincipal::tmFirebirdTimer() {
  assert_on_main_thread("TfrmPrincipal::tmFirebirdTimer");
  static constexpr char16_t kDefault[] = u"FirebirdServerDefaultInstance";
  static constexpr char16_t kKestrane[] = u"FirebirdServerFirebird_21_Kestrane";
  std::int32_t state = services_.ops.QueryServiceState(kDefault, u"");
  const std::int32_t default_state = state;
  // The Kestrane instance is asked only when the default one does not answer 4; either one
  // answering 4 stops tmFirebird.
  if (state == 4) {
    Log(u": Firebird Default OK");
    tmFirebird.set_enabled(false);
  } else {
    state = services_.ops.QueryServiceState(kKestrane, u"");
    if (state == 4) {
      Log(u": Firebird Kestrane OK");
      tmFirebird.set_enabled(false);
    }
  }
  // When the default instance answered 4, state still holds that answer, so one running service is
  // enough to enable the server check.
  if (state == 4) {
    tmServidor.set_enabled(true);
    Log(u": Verificando Servidor de Aplicação");
  } else {
    Log(u": Problemas com o Firebird. Verifique");
    tmServidor.set_enabled(false);
    // default_state keeps the first answer, because state was overwritten by the Kestrane query.
    const DiagnosticSeverity severity = database_check_severity(default_state, state);
    const UString states = describe_service_state(kDefault, default_state) + u"; " +
                           describe_service_state(kKestrane, state);
    diagnostics_.Write(
        severity,
        u"database check: no Firebird service runs: " + states +
            u"; the server is not checked until one runs",
        (severity == DiagnosticSeverity::Warning ? u"waiting for the database service: "
                                                 : u"no database service runs: ") +
            states);
  }
}

}  // namespace wardenix
