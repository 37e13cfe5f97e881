// One Tcl interpreter, made fresh for each connection and deleted with it,
// that runs the blocks of the pages served on that connection.
//
// Threading: made, used and destroyed on one thread.
#pragma once

#include "webconfig/TemplateTranslator.h"

#include <string_view>

struct Tcl_Interp;

namespace webconfig {

class TclInterpreter final : public ScriptEngine {
public:
    TclInterpreter();
    ~TclInterpreter() override;
    TclInterpreter(const TclInterpreter&) = delete;
    TclInterpreter& operator=(const TclInterpreter&) = delete;

    Tcl_Interp* Get() const { return m_interp; }

    // Frees what Tcl keeps for the calling thread; a thread that made
    // interpreters calls it when it is done with them. On a thread that made
    // none it does nothing.
    static void EndThread();

    // Runs a block at the global level. A Tcl error is kFailed with the
    // error text; a block that calls "exit" is kAborted: the page ends there,
    // the server goes on.
    ScriptOutcome Evaluate(std::string_view script, std::string* result) override;

    // Appends value as a list element to the element `name` of the global
    // array "form", as a posted form's fields are given to the page.
    void AddFormItem(std::string_view name, std::string_view value);

private:
    Tcl_Interp* m_interp;
    bool m_ended = false;  // a block called "exit"
};

}  // namespace webconfig
