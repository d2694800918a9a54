"""The command lines: the planner's (plan, with its outlook's options in
outlook) and the replay's."""
