"""The figures: one session under the rule (plan), the best strategy any
betting system can reach (optimal), many sessions back to back (sessions),
the Host application's search (search), and the outlook that puts them
beside the plan (outlook)."""
