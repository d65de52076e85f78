/* header
  -- */ still
*/ dropped
A
X /* open
GO
end */ Y
B /*/ C
