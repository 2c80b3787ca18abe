// Online service sources are added by the changes that build them.
