// The per-connection Tcl interpreter.
#include "webconfig/TclInterpreter.h"

#include <tcl.h>

#include <mutex>
#include <string>

namespace webconfig {
namespace {

// Takes the place of Tcl's "exit", which would end the whole server: the page
// that calls it ends instead.
int EndPageCommand(ClientData data, Tcl_Interp* interp, int, Tcl_Obj* const[]) {
    *static_cast<bool*>(data) = true;
    Tcl_SetObjResult(interp, Tcl_NewStringObj("the page ended", -1));
    return TCL_ERROR;
}

// Whether the calling thread has made an interpreter: Tcl keeps nothing for a
// thread that has not, and finalizing such a thread before Tcl is started
// would touch what does not exist yet.
thread_local bool t_madeInterpreter = false;

}  // namespace

TclInterpreter::TclInterpreter() {
    static std::once_flag started;
    std::call_once(started, [] { Tcl_FindExecutable(nullptr); });
    m_interp = Tcl_CreateInterp();
    t_madeInterpreter = true;
    // Loads the script library (the clock formats and other commands written
    // in Tcl). Without it the built-in commands still work.
    (void)Tcl_Init(m_interp);
    Tcl_ResetResult(m_interp);
    Tcl_CreateObjCommand(m_interp, "exit", EndPageCommand, &m_ended, nullptr);
}

TclInterpreter::~TclInterpreter() { Tcl_DeleteInterp(m_interp); }

void TclInterpreter::EndThread() {
    if (!t_madeInterpreter)
        return;
    Tcl_FinalizeThread();
    t_madeInterpreter = false;
}

ScriptOutcome TclInterpreter::Evaluate(std::string_view script, std::string* result) {
    const int code = Tcl_EvalEx(m_interp, script.data(), static_cast<int>(script.size()), TCL_EVAL_GLOBAL);
    if (m_ended)
        return ScriptOutcome::kAborted;
    switch (code) {
    case TCL_OK:
    case TCL_RETURN:
        return ScriptOutcome::kOk;
    default:
        *result = Tcl_GetStringResult(m_interp);
        return ScriptOutcome::kFailed;
    }
}

void TclInterpreter::AddFormItem(std::string_view name, std::string_view value) {
    const std::string element(name);
    Tcl_Obj* text = Tcl_NewStringObj(value.data(), static_cast<int>(value.size()));
    Tcl_IncrRefCount(text);
    Tcl_SetVar2Ex(m_interp, "form", element.c_str(), text, TCL_GLOBAL_ONLY | TCL_APPEND_VALUE | TCL_LIST_ELEMENT);
    Tcl_DecrRefCount(text);
}

}  // namespace webconfig
