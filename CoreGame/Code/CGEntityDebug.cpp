// Stand-in for the entity debug page until its module lands: registers nothing.

void CGEntityDebug_Register() {}
